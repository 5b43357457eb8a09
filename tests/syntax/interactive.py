# Code compiled in "single" mode, as the prompt compiles a statement: an
# expression statement at the top level prints its repr unless it is None,
# also inside loops and blocks and for constants such as strings; in "exec"
# mode the same expressions print nothing; "eval" mode returns the value.
for src in ("1 + 1", "'doc'", "None", "x = 5", "x", "for i in range(2): i\n", "if 1:\n  3\n  [4]\n",
            "def f():\n  return 9\n", "f()", "(1, 'a')"):
    exec(compile(src, "<prompt>", "single"))
exec(compile("5\n'text'\n1 + 1\n", "<file>", "exec"))
print(eval(compile("7 * 6", "<expr>", "eval")))
namespace = {}
exec(compile("y = 3\ny * 2", "<file>", "exec"), namespace)
print(namespace["y"])
