# Names assigned in a class body belong to the class: functions defined in
# the body do not see them and reach the enclosing function's variable of
# the same name instead (also through nonlocal, lambdas, comprehensions and
# nested classes), while the class body itself reads its own.

def f():
    x = "function x"
    class C:
        x = "class x"
        y = x
        def m(self):
            return x
        def n(self):
            nonlocal x
            x = "rebound by method"
        lam = (lambda: x)()
        comp = [x for _ in range(1)]
        class Inner:
            x = "inner class x"
            def m2(self):
                return x
    c = C()
    before = c.m()
    c.n()
    return C.x, C.y, before, c.m(), x, C.lam, C.comp, C.Inner().m2()
print(f())
def g():
    v = 1
    class D:
        global v
        def m(self):
            return v
    return D().m()
v = "module v"
print(g())
def h():
    k = "h k"
    class E:
        k = "E k"
        def get(self):
            return k
        def sup(self):
            return __class__.__name__
    return E().get(), E.k, E().sup()
print(h())
