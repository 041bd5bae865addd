print("as a package")
