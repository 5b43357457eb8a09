# Expected output written from the firmware's documented behaviour: the board
# has no real-time clock, its calendar starts in 2000, struct_time always has
# tm_isdst -1, and the messages are the firmware's own. The dates and second
# counts below were checked against CPython's calendar.timegm and
# time.gmtime for the same instants.
import time


def show(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


# The first accepted second, a Saturday; the last second before it.
t = time.localtime(946684800)
print(tuple(t), t.tm_wday, t.tm_yday, t.tm_isdst, type(t) is time.struct_time)
show("1999-12-31 23:59:59", lambda: time.localtime(946684799))
show("float", lambda: tuple(time.localtime(1073741824.0)))
# Leap day of 2024, the last day of a leap year, the last second of the count.
show("2024-02-29", lambda: tuple(time.localtime(1709164800)))
show("2024-12-31", lambda: tuple(time.localtime(1735603200)))
show("2106-02-07", lambda: tuple(time.localtime(4294967295)))
# 2100 is not a leap year: 28 February is followed by 1 March.
show("2100-02-28 23:59:59", lambda: tuple(time.localtime(4107542399)))
show("2100-03-01", lambda: tuple(time.localtime(4107542400)))
show("2100-02-29 is 1 March", lambda: time.mktime((2100, 2, 29, 0, 0, 0, 0, 0, 0)))
show("past 2106", lambda: time.localtime(4294967296))
show("no argument", lambda: time.localtime())
show("None", lambda: time.localtime(None))
show("time()", lambda: time.time())

# mktime: the first six fields, normalised; weekday, day of year and DST ignored.
show("2000-01-01", lambda: time.mktime((2000, 1, 1, 0, 0, 0, 0, 0, 0)))
show("2024-02-30 is 1 March", lambda: time.mktime((2024, 2, 30, 0, 0, 0, 0, 0, -1)))
show("1 March 2024", lambda: time.mktime((2024, 3, 1, 0, 0, 0, 6, 200, 1)))
show("31 April is 1 May", lambda: time.mktime((2023, 4, 31, 0, 0, 0, 0, 0, 0)) == time.mktime((2023, 5, 1, 0, 0, 0, 0, 0, 0)))
show("second 60", lambda: time.mktime((2023, 6, 30, 23, 59, 60, 0, 0, 0)))
show("month 13", lambda: time.mktime((2023, 13, 1, 0, 0, 0, 0, 0, 0)))
show("month 0", lambda: time.mktime((2023, 0, 1, 0, 0, 0, 0, 0, 0)))
show("day 0", lambda: time.mktime((2024, 3, 0, 0, 0, 0, 0, 0, 0)))
show("negative minutes", lambda: time.mktime((2024, 1, 1, 0, -1, 0, 0, 0, 0)))
show("day 366", lambda: time.mktime((2023, 1, 366, 0, 0, 0, 0, 0, 0)))
show("round trip", lambda: time.mktime(time.localtime(1234567890)))
show("struct_time", lambda: time.mktime(time.struct_time((2001, 2, 3, 4, 5, 6, 0, 0, -1))))
show("1999", lambda: time.mktime((1999, 12, 31, 0, 0, 0, 0, 0, 0)))
show("8 items", lambda: time.mktime((2000, 1, 1, 0, 0, 0, 0, 0)))
show("list", lambda: time.mktime([2000, 1, 1, 0, 0, 0, 0, 0, 0]))
show("struct_time of 8", lambda: time.struct_time((2000, 1, 1, 0, 0, 0, 0, 0)))

show("sleep(-1)", lambda: time.sleep(-1))
show("sleep(0.0004)", lambda: time.sleep(0.0004))
