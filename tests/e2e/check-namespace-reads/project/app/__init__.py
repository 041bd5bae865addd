from app import commands, handlers, tasks

COMMANDS = {n: o for n, o in vars(commands).items() if isinstance(o, type)}
HANDLERS = [o for o in handlers.__dict__.values() if callable(o)]
NAMES = [getattr(tasks, n) for n in dir(tasks)]
