def _hook():
    pass
