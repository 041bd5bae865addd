from app import env


def main():
    return env.Environment().kwargs()
