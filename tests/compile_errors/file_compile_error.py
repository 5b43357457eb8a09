# A program the compiler rejects never starts either: the SyntaxError names
# the line of the statement at fault and the function being compiled. The
# expected output is written by hand from the firmware's documented
# behaviour.
print("never printed")


def outer():
    def inner(a, b):
        return a + b

    for i in range(3):
        pass
    else:
        break
    return inner
