// Password fields of the GTK programs (GTK 3, GTK 4's two kinds, GTK 3 in a sandbox of its own
// process numbers): the toolkit table of toolkit_tools.mjs, the other half beside it.
import { test } from 'node:test';
import { ROWS, runTable } from './toolkit_tools.mjs';

test('keys in GTK password fields are neither shown nor counted, and every other key is', { timeout: 1800000 },
     (t) => runTable(t, ROWS.filter((row) => /^GTK/.test(row.name))));
