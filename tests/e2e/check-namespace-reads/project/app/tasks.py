def nightly():
    return "night"
