namespace tarvex {}
