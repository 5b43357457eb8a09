# Big integers as text in every base, with separators, at digit-chunk edges.
values = [0, 1, -1, 9999, 10000, 10001, 99999999, 100000000, 2 ** 64, -(2 ** 64) + 1,
          10 ** 40, 10 ** 40 - 1, 7 ** 100, -(3 ** 77)]
for v in values:
    print(str(v), hex(v), oct(v), bin(v)[:40])
    print("{:,}".format(v), "{:_}".format(v), "{:_x}".format(v), "%d" % v)
print(len(str(2 ** 10000)), str(2 ** 10000)[:20], str(2 ** 10000)[-20:])
