import sys

from detect.checks import score


def main():
    print(score(sys.argv[1]))
