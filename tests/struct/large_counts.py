# Expected output written from the firmware's documented behaviour (its
# message texts; a 32-bit size, so a total beyond 2**32 - 1 overflows).
# Sizes come from the counts by arithmetic: none of these takes a step per
# item, so each answers at once however large the count.
import struct

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

for _ in range(3):
    show("pad", lambda: struct.calcsize('4294967295x'))
    show("ints", lambda: struct.calcsize('<1073741823I'))
    show("aligned", lambda: struct.calcsize('@b1000000000i'))
    show("too big", lambda: struct.calcsize('1073741824I'))
    show("pack needs values", lambda: struct.pack('1073741823I'))
    show("pack pads", lambda: struct.pack('4294967295x'))
    show("unpack size", lambda: struct.unpack('4294967295x', b'\0'))
    show("unpack_from size", lambda: struct.unpack_from('>4000000000x', bytes(8)))
    show("pack_into size", lambda: struct.pack_into('3000000000x', bytearray(4), 0))

# Pads inside ordinary formats still take their bytes and no value.
show("pads", lambda: struct.pack('>2xH3xb', 258, -1))
show("pads back", lambda: struct.unpack('>2xH3xb', b'\0\0\1\2\0\0\0\xff'))
show("aligned pads", lambda: struct.pack('@b3xi', 1, 2))
show("aligned sizes", lambda: [struct.calcsize(f) for f in ('@bi', '@b2h', '@b3q', '<b3q', '@3b0i')])
