# Comment lines vanish, so the first statement of this program is indented
# and the parser reports it. The expected output is written by hand from the
# firmware's documented behaviour.
    print("never printed")
