import pickle


def restore(data):
    return pickle.loads(data)


def unused():
    return 1
