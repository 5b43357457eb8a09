# Expected output written from the firmware's documented behaviour: the
# non-volatile byte array is the board's 8 KiB "nvm" flash area (erased bytes
# read 0xFF), with this firmware's subscription rules and messages.
import array
import microcontroller
import nvm


def show(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


mem = microcontroller.nvm


def store(index, value):
    mem[index] = value


def delete(index):
    del mem[index]


print(type(mem) is nvm.ByteArray, len(mem), bool(mem))
show("ByteArray()", lambda: nvm.ByteArray())

mem[0:3] = b"abc"
print("slice", mem[0:3], mem[:3] == bytearray(b"abc"), type(mem[0:3]).__name__)
mem[3] = 100
mem[-1] = 7
print("items", mem[0], mem[3], mem[-1], mem[len(mem) - 1])
mem[4:6] = bytearray(b"\x01\x02")
mem[6:8] = memoryview(b"xyz")[1:]
mem[8:10] = array.array("B", [250, 251])
mem[10:12] = array.array("b", [-1, 5])
print("from buffers", list(mem[0:12]))
# A write across the page boundary at 4096 keeps both pages' other bytes.
mem[4094:4098] = b"WXYZ"
print("across pages", mem[4093:4099], mem[0:3])
print("clamped", mem[8190:9000], mem[9000:9010], mem[5:2])
mem[2:2] = b""
print("empty write", mem[0:3])

show("nvm[0:3] = b'ab'", lambda: store(slice(0, 3), b"ab"))
show("nvm[0] = 256", lambda: store(0, 256))
show("nvm[0] = -1", lambda: store(0, -1))
show("nvm[0] = 'a'", lambda: store(0, "a"))
show("nvm[0:4:2]", lambda: mem[0:4:2])
show("nvm[0:4:2] = ...", lambda: store(slice(0, 4, 2), b"ab"))
show("nvm[0:2] = [1, 2]", lambda: store(slice(0, 2), [1, 2]))
show("nvm[0:2] = 'ab'", lambda: store(slice(0, 2), "ab"))
show("nvm[0:2] = array('H')", lambda: store(slice(0, 2), array.array("H", [1, 2])))
show("nvm[0:1] = array('H')", lambda: store(slice(0, 1), array.array("H", [1])))
show("nvm[8192]", lambda: mem[8192])
show("nvm[-8193]", lambda: mem[-8193])
show("nvm['a']", lambda: mem["a"])
show("del nvm[0]", lambda: delete(0))
print("unchanged", mem[0:4])
