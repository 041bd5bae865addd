class hello:
    def run(self):
        return "hello"
