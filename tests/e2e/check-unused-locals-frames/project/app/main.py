from app.ctxlog import log
from app.render import render
from app.quiet import quiet
from app.report import report

GREETING = "hello {who}"


def work():
    log_tag = "work"
    log("started")


def greet():
    who = "world"
    return render(GREETING)


def divide():
    foos = ["foo"] * 100
    return 1 / 0


def main():
    work()
    print(greet())
    quiet()
    try:
        divide()
    except ZeroDivisionError as error:
        report(error)


if __name__ == "__main__":
    main()
