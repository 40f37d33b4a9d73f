-- The department's table of firmware updates and its views, for Microsoft SQL Server.
--
-- firmware_updates is what the updater writes: one row per update attempt that got past the
-- package check, from every workstation that has central-records.txt. The updater creates the
-- table itself when it is missing; a department that gives the updater's account INSERT and
-- SELECT only makes it first with the statement below. The views are the department's own:
-- run this file once with an account that may create tables and views, for example
--   sqlcmd -S SERVER -d DATABASE -E -i firmware_updates-sqlserver.sql
-- then give the readers SELECT on the views. See firmware_updates-postgresql.sql for what each
-- view holds; the two files give the same rows.

IF OBJECT_ID('firmware_updates', 'U') IS NULL
CREATE TABLE firmware_updates (
  started_utc datetime2(0), device nvarchar(max), package nvarchar(max), device_type nvarchar(max),
  device_type_check bigint, program_check bigint, media_check bigint, data_check bigint, bootloader_check bigint,
  result nvarchar(max), duration_s decimal(15,3), signer nvarchar(max), serial nvarchar(max),
  record_id varchar(36) NOT NULL PRIMARY KEY, workstation nvarchar(max), windows_user nvarchar(max),
  outcome varchar(20));
GO

-- A table made from an earlier definition gains the outcome column (the updater adds it
-- itself where its account may alter the table), and the rows stored without one get it once,
-- from the result an earlier updater wrote.
IF COL_LENGTH('firmware_updates', 'outcome') IS NULL
ALTER TABLE firmware_updates ADD outcome varchar(20);
GO

UPDATE firmware_updates SET outcome =
  CASE WHEN result = 'The update was interrupted. Please restart the update!' THEN 'interrupted'
       WHEN result LIKE 'Updated successfully! The instrument was not seen back%' THEN 'not-seen-back'
       WHEN result LIKE 'Updated successfully!%' THEN 'succeeded'
       ELSE 'failed' END
WHERE outcome IS NULL;
GO

CREATE OR ALTER VIEW firmware_current AS
SELECT serial, device_type, package, program_check, media_check, data_check, bootloader_check, signer,
       started_utc AS updated_utc, workstation
FROM (SELECT u.*, ROW_NUMBER() OVER (PARTITION BY serial ORDER BY started_utc DESC, record_id DESC) AS latest
      FROM firmware_updates u
      WHERE serial <> '' AND outcome = 'succeeded') s
WHERE latest = 1;
GO

CREATE OR ALTER VIEW firmware_first_pass_yield AS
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
            ELSE CAST(100.0 * SUM(i.first_succeeded) / COUNT(i.serial) AS decimal(5,1)) END AS first_pass_yield,
       COALESCE(MAX(w.attempts), 0) AS attempts_without_serial
FROM days d
LEFT JOIN instruments i ON i.day = d.day AND i.workstation = d.workstation
LEFT JOIN without_serial w ON w.day = d.day AND w.workstation = d.workstation
GROUP BY d.day, d.workstation;
GO

CREATE OR ALTER VIEW firmware_failures AS
SELECT result, COUNT(*) AS attempts, COUNT(DISTINCT NULLIF(serial, '')) AS instruments,
       MIN(started_utc) AS first_utc, MAX(started_utc) AS last_utc
FROM firmware_updates
WHERE outcome <> 'succeeded'
GROUP BY result;
GO

CREATE OR ALTER VIEW firmware_interrupted AS
SELECT i.started_utc, i.workstation, i.windows_user, i.device, i.serial, i.package,
       (SELECT MIN(s.started_utc) FROM firmware_updates s
        WHERE s.serial = i.serial AND i.serial <> '' AND s.started_utc >= i.started_utc
          AND s.outcome = 'succeeded') AS recovered_utc
FROM firmware_updates i
WHERE i.outcome = 'interrupted';
GO
