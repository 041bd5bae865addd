import asyncio
import ctypes
import os
import subprocess
import sys

import django

from app import logsetup, report

os.environ.setdefault("DJANGO_SETTINGS_MODULE", "app.settings")


async def ping():
    await asyncio.create_subprocess_exec(sys.executable, "-c", "import tool\ntool._ping()")


def main():
    django.setup()
    logsetup.configure()
    print("Timing and Legacy middleware are set up")
    subprocess.run([sys.executable, "-c", "import tool; tool._selfcheck()"])
    os.system("python -c 'import tool; tool._probe()'")
    ctypes.pythonapi.PyRun_SimpleString(b"import tool; tool._boot()")
    asyncio.run(ping())
    try:
        run_job()
    except ZeroDivisionError as error:
        report.report(error.__traceback__)


def run_job():
    return 1 / 0
