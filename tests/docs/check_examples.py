#!/usr/bin/env python3
"""Every example of the READMEs and of docs/, run or checked as it stands in the text.

Markdown files (README.md, docs/*.md, sim/README.md): a fenced block is an example of the kind
its info string names.
  sh      run as it stands with bash from the clone; a failing line fails the example
  sh ci   the README commands themselves (./run.sh, ./test.sh), which CI and app_main_job run:
          only checked to be those commands
  ini     a bench.ini: the bench build of knupdate must list the instruments it describes
  text    output or a synopsis; cpp: code, not an example to run
An indented code block is refused: every example says its kind.

The technicians' files (dist/README.txt, dist/README-IT.txt) set an example off by a line
"---- KIND, for example ----" and a line "----". Their examples are for a Windows workstation,
so each is checked for form by the tool's own readers:
  at a command prompt   knupdate and knpack lines run by the bench builds on a fresh bench
                        (paths of a workstation do not exist here: only a usage error fails);
                        msiexec lines: the package built, properties the package knows
  trusted-keys.txt      read by knpack verify's signature rule: every key line good
  central-records.txt   read by knupdate records send: exactly one connection string
  SQL on PostgreSQL     run on a PostgreSQL cluster of this test's own, after the shipped SQL

usage: check_examples.py ROOT BUILD
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

ROOT, BUILD = sys.argv[1], sys.argv[2]
WORK = tempfile.mkdtemp(prefix='kn-examples.')
# The test database's server may run as a user of its own, which must reach its folder here.
os.chmod(WORK, 0o755)
failures = []
checked = 0


def fail(where, why, output=''):
    failures.append(where)
    print(f'FAILED {where}: {why}')
    if output:
        print('  ' + output.rstrip().replace('\n', '\n  '))


def winpath(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def run(args, cwd=None, env_extra=None, timeout=600, stdin=subprocess.DEVNULL):
    env = dict(os.environ)
    env.update(env_extra or {})
    done = subprocess.run(args, cwd=cwd, env=env, stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=timeout)
    return done.returncode, done.stdout.decode('utf-8', 'replace').replace('\r', '')


def wine(program, args, cwd=None, env_extra=None):
    return run(['wine', program] + args, cwd=cwd, env_extra=env_extra)


KNUPDATE = os.path.join(BUILD, 'tools/knupdate/bench/knupdate_bench.exe')
KNPACK = os.path.join(BUILD, 'tools/knpack/knpack.exe')
KNBENCH = os.path.join(BUILD, 'sim/knbench.exe')


def fresh_bench(name):
    folder = os.path.join(WORK, name)
    status, out = wine(KNBENCH, ['default', winpath(folder)])
    if status != 0:
        raise RuntimeError('knbench default failed: ' + out)
    return folder


def lines_until(lines, start, closing):
    """The lines from `start` up to the line `closing`, and the index of that line."""
    i = start
    while i < len(lines) and lines[i] != closing:
        i += 1
    return lines[start:i], i


# --- Markdown -------------------------------------------------------------------------------

def markdown_blocks(path):
    """(line, info, text) of each fenced block; indented code blocks as info None."""
    blocks, lines = [], open(path, encoding='utf-8').read().split('\n')
    i = 0
    while i < len(lines):
        fence = re.match(r'^```(.*)$', lines[i])
        if fence:
            body, i = lines_until(lines, i + 1, '```')
            blocks.append((i - len(body), fence.group(1).strip(), '\n'.join(body)))
        elif lines[i].startswith('    ') and i > 0 and lines[i - 1].strip() == '':
            blocks.append((i + 1, None, lines[i]))
        i += 1
    return blocks


def run_shell_example(where, text):
    history = os.path.join(WORK, 'history', 'history.csv')
    os.makedirs(os.path.dirname(history), exist_ok=True)
    # The folders an example makes with mktemp go with the test's own.
    temporary = os.path.join(WORK, 'tmp')
    os.makedirs(temporary, exist_ok=True)
    status, out = run(['bash', '-euo', 'pipefail', '-c', text], cwd=ROOT,
                      env_extra={'KN_HISTORY': winpath(history), 'TMPDIR': temporary})
    if status != 0:
        fail(where, f'exit {status}', out)


def check_ci_example(where, text):
    allowed = {'./run.sh', './test.sh'}
    for line in text.split('\n'):
        command = line.split('#')[0].strip()
        words = command.split()
        if not words:
            continue
        if words[0].startswith('KN_TEST_JOBS='):
            words = words[1:]
        if not words or words[0] not in allowed:
            fail(where, f'not one of the README commands: {line}')
    ci = open(os.path.join(ROOT, '.ci/run')).read()
    main_job = open(os.path.join(ROOT, 'tests/app/check-main-job.sh')).read()
    if './test.sh' not in ci or './run.sh' not in main_job:
        fail(where, 'CI no longer runs ./test.sh, or app_main_job ./run.sh')


def check_bench_ini(where, text):
    folder = os.path.join(WORK, 'ini-bench')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'bench.ini'), 'wb') as ini:
        ini.write(b'\xff\xfe' + text.replace('\n', '\r\n').encode('utf-16-le'))
    status, out = wine(KNUPDATE, ['list'], env_extra={'KN_BENCH': winpath(folder)})
    products = re.findall(r'^product=(.*)$', text, re.M)
    if status != 0 or not products or any(product not in out for product in products):
        fail(where, f'knupdate list does not show {products}', out)


def check_markdown(path):
    global checked
    name = os.path.relpath(path, ROOT)
    for line, info, text in markdown_blocks(path):
        where = f'{name}:{line}'
        checked += 1
        if info is None:
            fail(where, 'an indented code block: fence it and name its kind')
        elif info == 'sh':
            run_shell_example(where, text)
        elif info == 'sh ci':
            check_ci_example(where, text)
        elif info == 'ini':
            check_bench_ini(where, text)
        elif info in ('text', 'cpp'):
            pass
        else:
            fail(where, f'an example of no known kind: {info!r}')


# --- The technicians' and IT's files --------------------------------------------------------

def text_examples(path):
    """(line, kind, lines) of each example set off in a technicians' file."""
    examples, lines = [], open(path, encoding='utf-8').read().split('\n')
    i = 0
    while i < len(lines):
        head = re.match(r'^---- (.*), for example ----$', lines[i])
        if head:
            start = i + 1
            body, i = lines_until(lines, start, '----')
            if i == len(lines):
                raise RuntimeError(f'{path}:{start}: an example without its closing line')
            examples.append((start, head.group(1), body))
        i += 1
    return examples


def windows_words(line):
    """The words of a command line as cmd.exe gives them to a program: blanks split, double
    quotes group and go; a backslash is a character."""
    lexer = shlex.shlex(line, posix=True)
    lexer.whitespace_split = True
    lexer.escape = ''
    lexer.quotes = '"'
    return list(lexer)


def version():
    text = open(os.path.join(ROOT, 'res/version.h')).read()
    return re.search(r'#define KN_VERSION_TEXT "([^"]+)"', text).group(1)


def check_msiexec(where, words):
    if len(words) < 3 or words[1] not in ('/i', '/x'):
        fail(where, 'msiexec without /i PACKAGE or /x PACKAGE')
        return
    package = words[2].replace('<version>', version())
    if not os.path.exists(os.path.join(BUILD, 'dist', package)):
        fail(where, f'no package {package} is built (build/dist)')
    wxs = open(os.path.join(ROOT, 'dist/QM_TWBootloader.wxs')).read()
    rest = words[3:]
    while rest:
        word = rest.pop(0)
        if word == '/qn':
            continue
        if word == '/l*v' and rest:
            rest.pop(0)
            continue
        prop = re.match(r'^([A-Z_]+)=', word)
        if prop and re.search(r'\b' + prop.group(1) + r'\b', wxs):
            continue
        fail(where, f'msiexec does not know {word!r} for this package')


def check_command(where, line, folder, bench):
    words = windows_words(line)
    if words[0] == 'msiexec':
        check_msiexec(where, words)
        return
    programs = {'knupdate': KNUPDATE, 'knpack': KNPACK}
    if words[0] not in programs:
        fail(where, f'a command of no tool of ours: {line}')
        return
    status, out = wine(programs[words[0]], words[1:], cwd=folder,
                       env_extra={'KN_BENCH': winpath(bench),
                                  'KN_HISTORY': winpath(os.path.join(folder, 'history.csv'))})
    if status == 2 or 'usage:' in out:
        fail(where, f'{words[0]} does not take it (exit {status})', out)


def make_unsigned_package(folder):
    images = []
    for name, size in (('program', 8192), ('media', 4096), ('data', 1024)):
        image = os.path.join(folder, name + '.bin')
        with open(image, 'wb') as f:
            f.write(os.urandom(size))
        images += ['--' + name, winpath(image)]
    package = os.path.join(folder, 'unsigned.kn')
    status, out = wine(KNPACK, ['build', '--type', 'TW 3xx'] + images + ['-o', winpath(package)])
    if status != 0:
        raise RuntimeError('knpack build failed: ' + out)
    return package


def check_trusted_keys(where, body, folder):
    keys = os.path.join(folder, 'trusted-keys.txt')
    with open(keys, 'w', newline='\r\n') as f:
        f.write('\n'.join(body) + '\n')
    status, out = wine(KNPACK, ['verify', winpath(make_unsigned_package(folder)), '--trusted', winpath(keys)],
                       cwd=folder)
    # With every line a good key, the rule refuses an unsigned package as unsigned; one bad
    # line would make it trust nobody.
    if 'The update file is not signed!' not in out:
        fail(where, 'the keys file is not read as good key lines', out)


def check_central_records(where, body, folder):
    beside = os.path.join(folder, 'program')
    os.makedirs(beside, exist_ok=True)
    program = os.path.join(beside, 'knupdate.exe')
    shutil.copy(KNUPDATE, program)
    with open(os.path.join(beside, 'central-records.txt'), 'w', newline='\r\n') as f:
        f.write('\n'.join(body) + '\n')
    status, out = wine(program, ['records', 'send'],
                       env_extra={'KN_HISTORY': winpath(os.path.join(folder, 'records', 'history.csv'))})
    # No record waits, so the database is not asked: what is said is the reader's.
    if status != 0 or 'central-records.txt' in out:
        fail(where, 'not read as one ODBC connection string', out)


class Database:
    """A PostgreSQL cluster of this test's own, with the shipped table and views."""

    def __init__(self):
        self.dir = os.path.join(WORK, 'database')
        self.script = os.path.join(ROOT, 'scripts/test-database.sh')
        status, out = run(['bash', self.script, 'start', self.dir])
        if status != 0:
            raise RuntimeError('the test database did not start: ' + out)
        self.port = open(os.path.join(self.dir, 'port')).read().strip()
        self.password = open(os.path.join(self.dir, 'password')).read().strip()
        self.sql('DO $$ BEGIN CREATE ROLE updater LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$;')
        status, out = self.psql(['-f', os.path.join(ROOT, 'dist/sql/firmware_updates-postgresql.sql')])
        if status != 0:
            raise RuntimeError('the shipped SQL failed: ' + out)

    def psql(self, args):
        return run(['psql', '-X', '-q', '-v', 'ON_ERROR_STOP=1', '-h', '127.0.0.1', '-p', self.port,
                    '-U', 'kn_admin', '-d', 'kn_records'] + args, env_extra={'PGPASSWORD': self.password})

    def sql(self, statements):
        return self.psql(['-c', statements])

    def stop(self):
        run(['bash', self.script, 'stop', self.dir])


def check_text_file(path, database):
    global checked
    name = os.path.relpath(path, ROOT)
    folder = os.path.join(WORK, os.path.basename(path))
    os.makedirs(folder, exist_ok=True)
    bench = fresh_bench(os.path.basename(path) + '-bench')
    for line, kind, body in text_examples(path):
        where = f'{name}:{line}'
        checked += 1
        if kind == 'at a command prompt':
            for offset, command in enumerate(body):
                check_command(f'{name}:{line + 1 + offset}', command, folder, bench)
        elif kind.startswith('trusted-keys.txt'):
            check_trusted_keys(where, body, folder)
        elif kind.startswith('central-records.txt'):
            check_central_records(where, body, folder)
        elif kind == 'SQL on PostgreSQL':
            status, out = database().sql('\n'.join(body))
            if status != 0:
                fail(where, 'PostgreSQL refuses it', out)
        else:
            fail(where, f'an example of no known kind: {kind!r}')


def main():
    started = []

    def database():
        if not started:
            started.append(Database())
        return started[0]

    try:
        markdown = [os.path.join(ROOT, 'README.md'), os.path.join(ROOT, 'sim/README.md')]
        docs = os.path.join(ROOT, 'docs')
        markdown += sorted(os.path.join(docs, f) for f in os.listdir(docs) if f.endswith('.md'))
        for path in markdown:
            check_markdown(path)
        for path in ('dist/README.txt', 'dist/README-IT.txt'):
            check_text_file(os.path.join(ROOT, path), database)
    finally:
        if started:
            started[0].stop()
        shutil.rmtree(WORK, ignore_errors=True)
    print(f'{checked} examples, {len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
