import sys
import traceback


def Substitution():
    noise = more_noise = a = bc = None
    blech = None
    print(bluch)


def suggestion():
    try:
        Substitution()
    except NameError:
        traceback.print_exc()
        return "'blech'" in "".join(traceback.format_exception(*sys.exc_info()))


def counted(items):
    spare = len(items)
    return LIMIT


LIMIT = 3
suggestion()
counted([])
