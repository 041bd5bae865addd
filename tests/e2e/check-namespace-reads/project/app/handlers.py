def on_start():
    return "start"
