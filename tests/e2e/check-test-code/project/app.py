def _unused():
    pass
