import importlib

import plugins

getattr(plugins, "_entry")()
getattr(plugins, "_other", None)()
importlib.import_module("jobs")._run()
__import__("tasks")._task()

handler = getattr(plugins, "_late")
handler()
