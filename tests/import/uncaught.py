# An uncaught exception prints a traceback and ends with status 1; the
# expected output is written from the firmware's documented behaviour (the
# traceback goes to the console, without source lines).
def fail():
    raise ValueError("bad value")


print("start")
fail()
