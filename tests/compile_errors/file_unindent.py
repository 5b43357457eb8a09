# A program that does not parse never starts: the run reports the
# IndentationError with the file name and line and ends with status 1. The
# expected output is written by hand from the firmware's documented
# behaviour (no block name on parser errors).
print("never printed")
if True:
        x = 1
    y = 2
