# Only standard modules that never look project code up by name: nothing caps its dead code.
import hashlib
import os.path
import re
import sys
import uuid
from concurrent.futures import ThreadPoolExecutor
from functools import lru_cache
from xml.etree import ElementTree


@lru_cache(maxsize=None)
def digest(data):
    with ThreadPoolExecutor() as pool:
        pool.submit(print, sys.argv)
    return hashlib.sha256(data).hexdigest() + re.sub("a", "b", os.path.join("x", "y"))


def unused_token():
    return uuid.uuid4().hex + ElementTree.tostring(ElementTree.Element("a")).decode()
