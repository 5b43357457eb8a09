# Expected output written from the firmware's documented behaviour:
# colorwheel's red-green-blue ramps of slope 3, worked out by hand.
from rainbowio import colorwheel

for pos in (0, 1, 42.5, 84, 84.9, 85, 100, 169, 170, 200, 255, 255.9, 256, 256 + 85, 1000):
    print(pos, "%06x" % colorwheel(pos))
# A negative position counts back from 256.
print(-1, "%06x" % colorwheel(-1), colorwheel(-1) == colorwheel(255), colorwheel(-256) == colorwheel(0))
try:
    colorwheel("red")
except TypeError as e:
    print("TypeError", e)
