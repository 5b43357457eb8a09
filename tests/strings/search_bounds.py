# Searching within start/end bounds: a start beyond the stop (after negative
# bounds count from the end) or beyond the end selects nothing, so not even
# the empty string is found; a start equal to the stop is an empty slice.
bounds = [(3, 1), (4, 4), (4, None), (5, None), (9, 2), (2, 2), (-1, -3),
          (-3, -1), (2, -10), (-10, 0), (0, 0), (1, 100), (-100, 100), (3, 3)]

def show(f, *args):
    try:
        return f(*args)
    except ValueError:
        return 'ValueError'

for hay, needles in (('abcd', ('', 'c', 'bc')), (b'abcd', (b'', b'c')),
                     (bytearray(b'abcd'), (b'',)), ('aé€d', ('', '€'))):
    for sub in needles:
        for start, stop in bounds:
            row = [show(hay.find, sub, start, stop), show(hay.rfind, sub, start, stop),
                   show(hay.index, sub, start, stop), show(hay.rindex, sub, start, stop),
                   show(hay.count, sub, start, stop), show(hay.startswith, sub, start, stop),
                   show(hay.endswith, sub, start, stop)]
            print(repr(hay), repr(sub), start, stop, row)

# A tuple of prefixes checks the same bounds.
print('abcd'.startswith(('', 'x'), 3, 1), 'abcd'.endswith(('d', ''), 2, 4))
