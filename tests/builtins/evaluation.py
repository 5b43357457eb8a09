# eval, exec and compile with their namespaces.
print(eval("1 + 2"))
exec("x = 5")
print(x)
g = {}
exec("y = 1\nz = y + 1", g)
print(g["y"], g["z"])
g = {"a": 10}
print(eval("a * 2", g))
loc = {}
exec("w = a + 1", g, loc)
print(loc["w"], "w" in g)
code = compile("3 * 3", "<expr>", "eval")
print(eval(code))
code = compile("q = 'set'", "<stmt>", "exec")
exec(code)
print(q)
try:
    compile("1", "<x>", "bogus")
except ValueError:
    print("bad mode: ValueError")
try:
    eval("1", [])
except TypeError:
    print("globals must be a dict")
try:
    eval("1 +")
except SyntaxError:
    print("SyntaxError")
