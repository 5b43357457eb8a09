# Every SyntaxError and IndentationError the firmware's parser and compiler
# raise, with its text and the line it reports (the last two lines of the
# printed traceback). The expected output is written by hand from the
# firmware's documented behaviour: its own message texts, the line of the
# token where parsing stopped, and for compile errors the line of the node
# at fault with the name of the scope being compiled.
import traceback

cases = [
    # Lexer and parser: the token where parsing stopped.
    "x = (1,",
    "  x = 1",
    "if 1:\n    x = 1\n  y = 2\n",
    "if True:\npass",
    "x = '",
    "x = '''abc",
    "x = $",
    "x = 1 !",
    "x = ?",
    "'\\x4g'",
    "b'\\777'",
    "'\\U00110000'",
    "'\\N{BULLET}'",
    "x +=",
    "f'{x'",
    "def f(:\n    pass",
    "class\n",
    "for x in:\n    pass",
    "a = 1\nb = 2\nc = (3 +\n",
    "X = const(len(a))",
    "print(f'{x = }')",
    "lambda x: (yield from)",
    "x = {1: 2, **d}",
    # Parameters.
    "def f(a, a): pass",
    "lambda a, a: 0",
    "def f(a=1, b): pass",
    "def f(**a, b): pass",
    "def f(*a, *b): pass",
    "def f(*, *b): pass",
    # Flow outside its construct.
    "break",
    "def f():\n    continue\n",
    "return 1",
    "class A:\n    return 1\n",
    "yield 1",
    "class B:\n    yield\n",
    "await x",
    "async def f():\n    yield from x\n",
    "async for x in y: pass",
    "def f():\n    async with x: pass\n",
    "for x in 1, 2:\n    pass\nelse:\n    break\n",
    # Targets.
    "del f()",
    "del 1",
    "f() = 1",
    "1 = 2",
    "(a, b) += 1",
    "[a, b] += 1",
    "a + b = c",
    "[x for x in y] = 1",
    "a, *b, *c = d",
    "*a",
    "x = *a",
    "[*a]",
    "[(x + 1) := 2]",
    "a = 1\nb = 2\ndel 3\n",
    "x = 1\n\n\nreturn 5",
    "def g():\n    pass\n    del g()\n",
    # Names.
    "x = 1\nglobal x",
    "def f():\n    x = 1\n    global x\n",
    "def f():\n    x = 1\n    def g():\n        x = 2\n        nonlocal x\n",
    "nonlocal x",
    "def f():\n    nonlocal x\n",
    "def f():\n    def g():\n        nonlocal y\n    y = 1\n    return g\ny = 0\nnonlocal_ok = 1\n",
    "def f():\n    from m import *\n",
    "@ostrin.native\ndef f(): pass\n",
    "def f():\n    super()\n",
    # Handlers and displays.
    "try:\n    pass\nexcept:\n    pass\nexcept ValueError:\n    pass\n",
    "{1: 2, 3}",
    "{1, 2: 3}",
    # Call arguments.
    "f(**a, b)",
    "f(a=1, b)",
    "f(**a, *b)",
    "f(1=2)",
    "f(" + ", ".join("*a" for i in range(31)) + ")",
    "f(" + ", ".join("*a" for i in range(30)) + ")",
]

env = {"a": [1], "f": lambda *args, **kwargs: None, "d": {}, "y": [3], "x": 1, "m": None}
for src in cases:
    try:
        exec(src, dict(env))
        print("compiled and ran:", repr(src[:30]))
    except (SyntaxError, NotImplementedError) as e:
        lines = traceback.format_exception(e)[0].splitlines()
        where = lines[-2].strip() if len(lines) > 1 else "no traceback"
        print(repr(src[:30]), "->", where, "|", lines[-1])
    except Exception as e:
        print(repr(src[:30]), "compiled, then raised", type(e).__name__)
