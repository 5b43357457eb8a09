# Expected output written from the firmware's documented behaviour (gc.mem_alloc
# is the firmware's own). Once a handled exception's handler has ended, a
# collection gives back everything the exception and the work that raised it
# reached: nothing of a 2000-deep structure (some 64 KB) stays held by the
# handler's frame, the interpreter's jump buffers or the dead machine stack.
# A few blocks may stay (interned names, a traceback record grown once);
# the structures themselves may not.
import gc
import json

LIMIT = 4096

# A failed parse at the top level, first thing after start-up.
gc.collect()
base = gc.mem_alloc()
try:
    json.loads('[' * 2000)
except ValueError as e:
    print(e)
gc.collect()
print('top level json', gc.mem_alloc() - base < LIMIT)

def deep(n):
    x = []
    for i in range(n):
        x = [x]
    return x

def held_after(step):
    gc.collect()
    base = gc.mem_alloc()
    step()
    gc.collect()
    return gc.mem_alloc() - base

def raise_and_catch_inside():
    x = deep(2000)
    try:
        raise ValueError(x)
    except ValueError:
        pass
    x = None

def catch_as_inside():
    x = deep(2000)
    try:
        raise KeyError(x)
    except KeyError as e:
        n = len(e.args)
    x = None

def failed_json():
    try:
        json.loads('[' * 2000)
    except ValueError:
        pass

def through_finally():
    x = deep(2000)
    try:
        try:
            raise ValueError(x)
        finally:
            x = None
    except ValueError:
        pass

def many_handled():
    for i in range(50):
        try:
            raise ValueError(deep(100))
        except ValueError:
            pass

for step in (raise_and_catch_inside, catch_as_inside, failed_json, through_finally,
             many_handled):
    print(step.__name__, held_after(step) < LIMIT)

# The same at the top level of the program, whose frame lives on.
gc.collect()
base = gc.mem_alloc()
x = deep(2000)
try:
    raise ValueError(x)
except ValueError:
    pass
x = None
gc.collect()
print('top level', gc.mem_alloc() - base < LIMIT)


# The operands of a failing call and what a with block swallowed.
class Swallow:
    def __enter__(self):
        return self
    def __exit__(self, *exc):
        return True

gc.collect()
base = gc.mem_alloc()
x = deep(2000)
with Swallow():
    raise ValueError(x)
x = None
gc.collect()
print('with block', gc.mem_alloc() - base < LIMIT)

gc.collect()
base = gc.mem_alloc()
x = deep(2000)
try:
    len(x, x, x)
except TypeError:
    pass
x = None
gc.collect()
print('call operands', gc.mem_alloc() - base < LIMIT)
