-- The department's table of firmware updates and its views, for PostgreSQL.
--
-- firmware_updates is what the updater writes: one row per update attempt that got past the
-- package check, from every workstation that has central-records.txt. The updater creates the
-- table itself when it is missing; a department that gives the updater's account INSERT and
-- SELECT only makes it first with the statement below. The views are the department's own:
-- run this file once with an account that may create tables and views, for example
--   psql -d DATABASE -f firmware_updates-postgresql.sql
-- then give the readers SELECT on the views.

CREATE TABLE IF NOT EXISTS firmware_updates (
  started_utc timestamp(0), device text, package text, device_type text,
  device_type_check bigint, program_check bigint, media_check bigint, data_check bigint, bootloader_check bigint,
  result text, duration_s numeric(15,3), signer text, serial text,
  record_id varchar(36) NOT NULL PRIMARY KEY, workstation text, windows_user text, outcome varchar(20));

-- A table made from an earlier definition gains the outcome column (the updater adds it
-- itself where its account may alter the table), and the rows stored without one get it once,
-- from the result an earlier updater wrote. From then on the updater gives every row its
-- outcome, and the views count on it.
ALTER TABLE firmware_updates ADD COLUMN IF NOT EXISTS outcome varchar(20);
UPDATE firmware_updates SET outcome =
  CASE WHEN result = 'The update was interrupted. Please restart the update!' THEN 'interrupted'
       WHEN result LIKE 'Updated successfully! The instrument was not seen back%' THEN 'not-seen-back'
       WHEN result LIKE 'Updated successfully!%' THEN 'succeeded'
       ELSE 'failed' END
WHERE outcome IS NULL;

-- Which firmware each instrument (by its USB serial number) has now: its last successful
-- update (outcome 'succeeded': one that ended with a remark on the serial number it came back
-- with is one too). An update whose instrument was not seen back afterwards is not, and updates
-- from a DFU loader entry that name no serial number are not here.
CREATE OR REPLACE VIEW firmware_current AS
SELECT serial, device_type, package, program_check, media_check, data_check, bootloader_check, signer,
       started_utc AS updated_utc, workstation
FROM (SELECT u.*, ROW_NUMBER() OVER (PARTITION BY serial ORDER BY started_utc DESC, record_id DESC) AS latest
      FROM firmware_updates u
      WHERE serial <> '' AND outcome = 'succeeded') s
WHERE latest = 1;

-- Per day (UTC) and workstation: the instruments updated, how many at the first attempt of the
-- day and how many only after another, how many not at all, and the attempts beyond the first
-- (retries). first_pass_yield is first_pass in percent of instruments. Attempts without a serial
-- number (from a DFU loader entry) cannot be told apart and are counted on their own.
CREATE OR REPLACE VIEW firmware_first_pass_yield AS
WITH attempts AS (
  SELECT CAST(started_utc AS date) AS day, workstation, serial, started_utc, record_id,
         CASE WHEN outcome = 'succeeded' THEN 1 ELSE 0 END AS succeeded,
         ROW_NUMBER() OVER (PARTITION BY CAST(started_utc AS date), workstation, serial
                            ORDER BY started_utc, record_id) AS attempt
  FROM firmware_updates
  WHERE serial <> ''),
instruments AS (
  SELECT day, workstation, serial, COUNT(*) AS tries, MAX(succeeded) AS succeeded,
         MAX(CASE WHEN attempt = 1 THEN succeeded ELSE 0 END) AS first_succeeded
  FROM attempts
  GROUP BY day, workstation, serial),
without_serial AS (
  SELECT CAST(started_utc AS date) AS day, workstation, COUNT(*) AS attempts
  FROM firmware_updates
  WHERE serial = '' OR serial IS NULL
  GROUP BY CAST(started_utc AS date), workstation),
days AS (
  SELECT day, workstation FROM instruments UNION SELECT day, workstation FROM without_serial)
SELECT d.day, d.workstation,
       COUNT(i.serial) AS instruments,
       COALESCE(SUM(i.first_succeeded), 0) AS first_pass,
       COALESCE(SUM(CASE WHEN i.succeeded = 1 AND i.first_succeeded = 0 THEN 1 ELSE 0 END), 0) AS after_retry,
       COALESCE(SUM(1 - i.succeeded), 0) AS not_updated,
       COALESCE(SUM(i.tries - 1), 0) AS retries,
       CASE WHEN COUNT(i.serial) = 0 THEN NULL
            ELSE CAST(100.0 * SUM(i.first_succeeded) / COUNT(i.serial) AS numeric(5,1)) END AS first_pass_yield,
       COALESCE(MAX(w.attempts), 0) AS attempts_without_serial
FROM days d
LEFT JOIN instruments i ON i.day = d.day AND i.workstation = d.workstation
LEFT JOIN without_serial w ON w.day = d.day AND w.workstation = d.workstation
GROUP BY d.day, d.workstation;

-- Attempts that did not succeed (failed, interrupted, or not seen back afterwards) by the text
-- they ended with.
CREATE OR REPLACE VIEW firmware_failures AS
SELECT result, COUNT(*) AS attempts, COUNT(DISTINCT NULLIF(serial, '')) AS instruments,
       MIN(started_utc) AS first_utc, MAX(started_utc) AS last_utc
FROM firmware_updates
WHERE outcome <> 'succeeded'
GROUP BY result;

-- Updates cut short (the updater ended, or the computer lost its power, while the firmware was
-- written): the instrument waited in its DFU loader. recovered_utc is the first later success
-- of the same serial number, on any workstation (none: not recovered since, or no serial).
CREATE OR REPLACE VIEW firmware_interrupted AS
SELECT i.started_utc, i.workstation, i.windows_user, i.device, i.serial, i.package,
       (SELECT MIN(s.started_utc) FROM firmware_updates s
        WHERE s.serial = i.serial AND i.serial <> '' AND s.started_utc >= i.started_utc
          AND s.outcome = 'succeeded') AS recovered_utc
FROM firmware_updates i
WHERE i.outcome = 'interrupted';
