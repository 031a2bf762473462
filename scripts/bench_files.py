"""Fresh files for the bench scripts: 4 KiB of random bytes each, 100 to a
folder under ROOT/www, flushed; a list of (path, MD5)."""
import hashlib, os


def make_files(root, count):
    made = []
    for i in range(count):
        folder = os.path.join(root, "www", "d%03d" % (i // 100))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "f%05d.php" % i)
        data = os.urandom(4096)
        with open(path, "wb") as f:
            f.write(data)
        made.append((path, hashlib.md5(data).hexdigest()))
    os.sync()
    return made
