# An uncaught exception raised while another was being handled: the run
# ends with status 1 after printing the earlier exception, the joining
# sentence and the last one. The expected output is written by hand from the
# firmware's documented behaviour (traceback form and texts).


class ConfigError(Exception):
    pass


def load(settings):
    try:
        return settings["port"]
    except KeyError as missing:
        raise ConfigError("no port configured") from missing


def start():
    try:
        load({})
    finally:
        print("cleanup ran")


print("starting")
start()
print("not reached")
