if "__main__" != __name__:
    pass
else:
    print("other")
