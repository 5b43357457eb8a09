# async with and async for left by continue, break, return and exceptions,
# with awaits inside __aexit__ and deep expressions in finally bodies that
# run while a return value or jump waits below their marker.

class Suspend:
    def __await__(self):
        return (yield "s")
class ACM:
    def __init__(self, log): self.log = log
    async def __aenter__(self):
        self.log.append("aenter")
        return self
    async def __aexit__(self, *a):
        await Suspend()
        self.log.append(("aexit", a[0].__name__ if a[0] else None))
        return False
async def loop_continue():
    log = []
    w = 0
    count = [0]
    while w < 3:
        w += 1
        if count[0] > 20:
            return "runaway"
        async with ACM(log):
            count[0] += 1
            if w == 1:
                continue
            if w == 2:
                try:
                    raise KeyError(w)
                except KeyError:
                    pass
    return w, count, log
async def ret_inside():
    log = []
    x, y = 1, 2
    async with ACM(log):
        try:
            return [x, y, (x, [y, {x: y}])], log
        finally:
            async with ACM(log):
                log.append([x, y, [x, [y]]])
def run(c):
    try:
        while True:
            c.send(None)
    except StopIteration as e:
        return e.value
print(run(loop_continue()))
print(run(ret_inside()))
async def async_for_break():
    class T:
        def __init__(self): self.n = 0
        def __aiter__(self): return self
        async def __anext__(self):
            self.n += 1
            if self.n > 5: raise StopAsyncIteration
            await Suspend()
            return self.n
    out = []
    a = b = 0
    async for v in T():
        try:
            if v == 2: continue
            if v == 4: break
            out.append(v)
        finally:
            out.append([a, b, [v, (a, b)]])
    return out, a, b
print(run(async_for_break()))
