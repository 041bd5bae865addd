def say_hi():
    return "hi"
