import email.missing as missing


def send():
    return missing.deliver()


def unused():
    return 1
