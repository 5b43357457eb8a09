# Deep nesting raises instead of overflowing the machine stack: source
# nesting in the compiler, and nested containers printed, compared, hashed
# and sorted. The firmware raises RuntimeError "maximum recursion depth
# exceeded" (or MemoryError when the heap gives out first); CPython raises
# RecursionError, a RuntimeError, or for source nesting SyntaxError, so the
# check accepts any of these kinds. Whether 500 levels of containers fit
# depends on the stack (CPython's is far larger than the board's), so for
# them only the absence of a crash is checked: each line must be reached.


def outcome(f):
    try:
        f()
        return "ok"
    except (RuntimeError, MemoryError, SyntaxError):
        return "raised"


for text in ["(" * 1000 + ")" * 1000, "[" * 1000 + "]" * 1000, "{" * 1000 + "}" * 1000,
             "-" * 1000 + "1", "lambda: " * 1000 + "1"]:
    r = outcome(lambda: eval(text))
    print(text[:8], r in ("ok", "raised"))
src = "".join(" " * i + "if 1:\n" for i in range(200)) + " " * 200 + "x = 1\n"
print("blocks", outcome(lambda: exec(src)) in ("ok", "raised"))


def recurse(n):
    return recurse(n + 1)


print("recursion", outcome(lambda: recurse(0)))
deep_list = []
deep_tuple = ()
deep_dict = {}
other_list = []
for i in range(500):
    deep_list = [deep_list]
    other_list = [other_list]
    deep_tuple = (deep_tuple,)
    deep_dict = {1: deep_dict}
print("repr list", outcome(lambda: repr(deep_list)) in ("ok", "raised"))
print("str dict", outcome(lambda: str(deep_dict)) in ("ok", "raised"))
print("compare", outcome(lambda: deep_list == other_list) in ("ok", "raised"))
print("order", outcome(lambda: deep_list < other_list) in ("ok", "raised"))
print("hash", outcome(lambda: hash(deep_tuple)) in ("ok", "raised"))
print("sort", outcome(lambda: sorted([deep_list, other_list])) in ("ok", "raised"))
print("contains", outcome(lambda: deep_list in [other_list]) in ("ok", "raised"))
# Shallow nesting still works after the deep failures.
print(repr([[[1]], {2: (3,)}]), [[1]] == [[1]], hash(((1,),)) == hash(((1,),)))
