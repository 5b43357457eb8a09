# Generator behaviour particular to this firmware; the expected output is
# written by hand from the firmware's documented behaviour: pend_throw(),
# the message texts, throw() with an ignored traceback argument, the one
# GeneratorExit record that every close() reuses (it must stay sound across
# collections), and the printed form of generator and coroutine objects.
import gc


def counter():
    n = 0
    while True:
        try:
            yield n
        except ValueError as e:
            print("counter caught", e.args)
        n += 1


g = counter()
print(next(g))
print(g.pend_throw(ValueError("pending")))
print(next(g))
print(next(g), "(the pending exception is used once)")
print(g.pend_throw(KeyError("cancelled")), "->", g.pend_throw(None))
print(next(g))
g.pend_throw(ValueError)
print(next(g))


def not_started():
    yield "first"


g = not_started()
g.pend_throw(IndexError("before start"))
try:
    next(g)
except IndexError as e:
    print("pending before start", e.args)


def self_pend():
    yield me.pend_throw(None)


me = self_pend()
try:
    next(me)
except ValueError as e:
    print("ValueError:", e)


def reenter():
    yield next(again)


again = reenter()
try:
    next(again)
except ValueError as e:
    print("ValueError:", e)
try:
    not_started().send(5)
except TypeError as e:
    print("TypeError:", e)


def stubborn():
    while True:
        try:
            yield
        except GeneratorExit:
            pass


s = stubborn()
next(s)
try:
    s.close()
except RuntimeError as e:
    print("RuntimeError:", e)


def raises_stop():
    raise StopIteration(1)
    yield


try:
    next(raises_stop())
except RuntimeError as e:
    print("RuntimeError:", e)

g = counter()
next(g)
try:
    g.throw(KeyError, KeyError("value wins"), "any traceback")
except KeyError as e:
    print("throw with three arguments", e.args)

# Every close() throws the same GeneratorExit record, freshly reset; one kept
# from an earlier close stays printable after collections and later closes.
kept = []


def keeps_exit(tag):
    try:
        yield
    except GeneratorExit as e:
        kept.append(e)
        raise


for tag in range(3):
    k = keeps_exit(tag)
    next(k)
    k.close()
    junk = [str(i) * 20 for i in range(200)]
    gc.collect()
print(len(kept), kept[0] is kept[2], type(kept[0]).__name__, kept[0].args)
print(kept[0].__context__, kept[0].__cause__)


def exit_inside_handler():
    try:
        raise KeyError("being handled")
    except KeyError:
        try:
            yield
        except GeneratorExit as e:
            kept.append(e)
            raise


k = exit_inside_handler()
next(k)
k.close()
junk = [str(i) * 20 for i in range(200)]
gc.collect()
junk = [str(i) * 20 for i in range(200)]
print("context while suspended in a handler:", repr(kept[-1].__context__))
k2 = keeps_exit("after")
next(k2)
k2.close()
print("reset by the next close:", kept[-1].__context__, kept[-1] is kept[0])


def name_me():
    yield


print(repr(name_me())[:27], repr((x for x in ()))[:29])


async def coro_name():
    pass


c = coro_name()
print(repr(c)[:29])
c.close()
print(name_me.__name__, type(name_me()).__name__, type(c).__name__)
