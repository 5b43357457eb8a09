# A finally body runs with the value of a return, or the destination of a
# break or continue, kept below its marker; the body's own stack use (a with
# block, nested calls, item updates) must fit above it without touching the
# function's local variables.


class CM:
    def __init__(self, log):
        self.log = log

    def __enter__(self):
        self.log.append("enter")
        return self

    def __exit__(self, *exc):
        self.log.append("exit")
        return False


def continue_through_finally_with_block():
    count = [0]
    log = []
    w = 0
    while w < 2:
        w += 1
        if count[0] > 20:
            return "runaway", w
        with CM(log):
            try:
                count[0] += 1
                if count[0] % 2 == 1:
                    continue
            except ValueError:
                pass
            finally:
                with CM(log):
                    count[0] += 1
    return w, count, len(log)


print(continue_through_finally_with_block())


def break_through_finally_calls():
    a, b, c = 1, 2, 3
    for i in range(5):
        try:
            if i == 2:
                break
        except KeyError:
            pass
        finally:
            a = max(a, min(b, c, abs(-i - 1)), len([b, c, [a, b]]))
    return a, b, c, i


print(break_through_finally_calls())


def return_through_nested_finally():
    x, y = "x", "y"
    log = []
    try:
        try:
            return x + y
        except IndexError:
            pass
        finally:
            with CM(log):
                log.append([x, y, {x: [y, (x, y)]}])
    finally:
        with CM(log):
            log.append(str(len(log)) + x)
    return "not reached"


print(return_through_nested_finally())


def generator_continue_through_finally():
    total = 0
    for i in range(4):
        try:
            if i % 2:
                continue
            total += i
        except OSError:
            pass
        finally:
            with CM([]):
                yield [total, i, (total + i) * 2]


print(list(generator_continue_through_finally()))
