// Password fields of the other toolkits: Qt 5, Chromium with its accessibility on, and the two
// off the accessibility bus that the README names (Tk, a terminal). The toolkit table of
// toolkit_tools.mjs, the GTK half beside it.
import { test } from 'node:test';
import { ROWS, runTable } from './toolkit_tools.mjs';

test('keys in Qt, browser, Tk and terminal password fields are not shown where the README promises it, and every ' +
     'other key is', { timeout: 1800000 }, (t) => runTable(t, ROWS.filter((row) => !/^GTK/.test(row.name))));
