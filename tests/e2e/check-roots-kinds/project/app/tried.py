try:
    if __name__ == "__main__":
        print("tried")
except Exception:
    pass
