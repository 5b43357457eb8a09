# async def, await, async with and async for, driven by hand with send():
# an awaitable whose __await__ is a generator suspends the whole chain of
# coroutines, the values sent in come back as the results of the awaits,
# return values come out in StopIteration, and exceptions travel through.


class Suspend:
    def __init__(self, label):
        self.label = label

    def __await__(self):
        reply = yield self.label
        return reply


async def leaf(name):
    first = await Suspend(name + " waits")
    second = await Suspend(name + " waits again")
    return first + second


async def middle():
    a = await leaf("a")
    b = await leaf("b")
    return a * b


def run(coro, replies):
    log = []
    try:
        request = coro.send(None)
        while True:
            log.append(request)
            request = coro.send(replies.pop(0))
    except StopIteration as e:
        log.append(("result", e.value))
    return log


for entry in run(middle(), [1, 2, 3, 4]):
    print(entry)


class Resource:
    def __init__(self):
        self.log = []

    async def __aenter__(self):
        self.log.append("enter")
        await Suspend("entering")
        return self

    async def __aexit__(self, exc_type, exc, tb):
        self.log.append("exit " + (exc_type.__name__ if exc_type else "clean"))
        return exc_type is KeyError


async def uses_resource(res, fail):
    async with res as r:
        r.log.append("body")
        if fail:
            raise fail("inside")
    return "finished"


res = Resource()
print(run(uses_resource(res, None), [0]), res.log)
res = Resource()
print(run(uses_resource(res, KeyError), [0]), res.log)
res = Resource()
try:
    run(uses_resource(res, ValueError), [0])
except ValueError as e:
    print("not swallowed", e.args, res.log)


class Ticker:
    def __init__(self, n):
        self.n = n

    def __aiter__(self):
        return self

    async def __anext__(self):
        if self.n == 0:
            raise StopAsyncIteration
        self.n -= 1
        await Suspend("tick")
        return self.n


async def consume():
    seen = []
    async for v in Ticker(3):
        seen.append(v)
    else:
        seen.append("else")
    return seen


print(run(consume(), [None] * 3))


async def catches():
    try:
        await Suspend("about to fail")
    except IndexError as e:
        return "caught " + str(e.args)


c = catches()
print(c.send(None))
try:
    c.throw(IndexError("thrown in"))
except StopIteration as e:
    print(e.value)


async def plain():
    return 42


c = plain()
print(type(c).__name__)
try:
    c.send(None)
except StopIteration as e:
    print("no suspension", e.value)
c = plain()
c.close()
print("closed unstarted coroutine")


async def awaits_coroutine():
    return await plain() + 1


try:
    awaits_coroutine().send(None)
except StopIteration as e:
    print("await of a coroutine", e.value)
