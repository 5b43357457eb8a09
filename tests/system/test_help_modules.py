"""help("modules") lists every built-in module once, in sorted order read
column by column, in four columns of 18 characters, then the closing line;
and every name it lists can be imported."""

import subprocess
import unittest

import harness

TAIL = "Plus any modules on the filesystem"


def run(program):
    result = subprocess.run([harness.sim_path(), "-c", program], capture_output=True, timeout=60)
    return result.returncode, result.stdout.decode()


class HelpModules(unittest.TestCase):
    def test_sorted_columns_and_every_name_imports(self):
        status, text = run("help('modules')")
        self.assertEqual(status, 0, text)
        lines = text.split("\n")
        self.assertEqual(lines[-1], "")
        self.assertEqual(lines[-2], TAIL)
        rows = []
        for row in lines[:-2]:
            cells = [row[col:col + 18] for col in range(0, len(row), 18)]
            for cell in cells:
                self.assertNotEqual(cell[0], " ", row)
            rows.append([cell.split(" ")[0] for cell in cells])
        n_rows = len(rows)
        names = [rows[r][c] for c in range(4) for r in range(n_rows) if c < len(rows[r])]
        self.assertEqual((len(names) + 3) // 4, n_rows)
        self.assertEqual(names, sorted(names))
        self.assertEqual(len(names), len(set(names)))
        self.assertIn("errno", names)
        program = "".join("import %s\n" % name for name in names if name != "__main__") + "print('all imported')"
        status, out = run(program)
        self.assertEqual((status, out), (0, "all imported\n"))


if __name__ == "__main__":
    harness.main()
