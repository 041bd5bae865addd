import xml as x
import xml.dom.minidom
import email.mime.text


def parse(text):
    import xml as y
    import xml.dom.minidom

    return x.dom.minidom.parseString(text), y.dom.minidom.parseString(text)
