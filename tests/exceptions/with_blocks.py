# with blocks and exceptions: __enter__ failing (no __exit__), __exit__
# raising with and without an exception in flight (the new one chained to
# it), a missing __exit__, a true result swallowing the exception inside a
# loop with continue and return, and finally blocks inside with blocks.

class EnterFails:
    def __enter__(self): raise ValueError("enter")
    def __exit__(self, *a): print("exit not called"); return False
try:
    with EnterFails():
        print("body not run")
except ValueError as e:
    print("enter failed", e.args)
class ExitFails:
    def __enter__(self): return self
    def __exit__(self, *a): raise KeyError("exit")
try:
    with ExitFails():
        raise IndexError("body")
except KeyError as e:
    print("exit failed", e.args, type(e.__context__).__name__)
try:
    with ExitFails():
        pass
except KeyError as e:
    print("exit failed on clean exit", e.args, e.__context__)
class NoExit:
    def __enter__(self): return self
try:
    with NoExit():
        pass
except (AttributeError, TypeError):
    print("no __exit__")
class Swallow:
    def __enter__(self): return self
    def __exit__(self, *a): return 1
def f():
    for i in range(3):
        with Swallow():
            if i == 1:
                continue
            if i == 2:
                return "returned"
            raise ValueError
print(f())
def nested_with_return():
    with Swallow() as a:
        with Swallow() as b:
            try:
                return "inner"
            finally:
                print("finally inside with")
print(nested_with_return())
def exit_sees_exception():
    class Watch:
        def __enter__(self): return self
        def __exit__(self, t, v, tb):
            print("exit", t.__name__ if t else None, v.args if v else None)
    try:
        with Watch():
            raise TypeError("seen")
    except TypeError:
        print("propagated")
exit_sees_exception()
