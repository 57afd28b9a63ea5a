// DuckDB's side of the lbjournal benchmark: the same four totals (per grade, job number,
// operator and day: dispenses and quantity) over the same journal, printed as lbjournal
// prints them. Run by bench_lbjournal as a whole process: node totals.mjs JOURNAL.
import { DuckDBInstance } from '@duckdb/node-api';

const file = process.argv[2];
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const source = `read_csv('${file.replaceAll("'", "''")}', header = true, all_varchar = true)`;
await connection.run(`CREATE TEMP VIEW j AS SELECT "Grade" AS grade, "P1" AS job, "Operator" AS operator,
  substr("Date", 1, 10) AS day, CAST("Quantity" AS DOUBLE) AS qty FROM ${source} WHERE coalesce("Status", '') = ''`);
const groups = ['grade', 'job', 'operator', 'day'];
const query = groups
  .map((g) => `SELECT '${g}' AS grp, ${g} AS key, count(*) AS n, sum(qty) AS q FROM j GROUP BY ${g}`)
  .join(' UNION ALL ');
const reader = await connection.runAndReadAll(query);
let out = '';
for (const row of reader.getRows()) out += `${row[0]},${row[1]},${row[2]},${row[3]}\n`;
process.stdout.write(out);
