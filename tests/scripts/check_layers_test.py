#!/usr/bin/env python3
"""scripts/check-layers on small planted trees: what it must refuse, naming file and include,
and what it must let pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")


def run(files):
    """Runs the check over a tree of the given {path: text}; returns (exit code, output)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as fh:
                fh.write(text)
        done = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


# A tree that keeps the order: each folder includes only below it.
CLEAN = {
    "platform/core/Streams.h": "#pragma once\n#include <cstdint>\n",
    "imaging/TIEBitmap.h": '#pragma once\n#include "platform/core/Streams.h"\n',
    "codecs/PngCodec.cpp": '#include "imaging/TIEBitmap.h"\n#include "platform/core/Streams.h"\n',
    "io/ImageIO.cpp": '#include "codecs/PngCodec.h"\n#include "imaging/TIEBitmap.h"\n',
    "processing/core/Blur.cpp": '#include "imaging/TIEBitmap.h"\n',
    "views/View.cpp": '#include <QWidget>\n#include "io/ImageIO.h"\n#include "processing/core/Blur.h"\n',
    "tests/imaging/any_test.cpp": '#include "app/MainWindow.h"\n',
}


class CheckLayers(unittest.TestCase):
    def test_a_tree_in_order_passes(self):
        code, out = run(CLEAN)
        self.assertEqual(code, 0, out)

    def test_each_planted_fault_fails_naming_file_and_include(self):
        cases = [
            # (what, path, text, words the report must hold)
            ("imaging reaches the I/O component", "imaging/TIEBitmap.cpp", '#include "io/ImageIO.h"\n',
             ["imaging/TIEBitmap.cpp:1", '"io/ImageIO.h"']),
            ("a codec reaches processing kernels", "codecs/GifCodec.cpp",
             '#include "imaging/TIEBitmap.h"\n#include "processing/core/Blur.h"\n',
             ["codecs/GifCodec.cpp:2", '"processing/core/Blur.h"']),
            ("processing kernels reach the codecs", "processing/core/Sharpen.cpp", '#include "codecs/PngCodec.h"\n',
             ["processing/core/Sharpen.cpp:1", '"codecs/PngCodec.h"']),
            ("the core reaches the Qt side", "codecs/Tga.cpp", '#include "views/View.h"\n',
             ["codecs/Tga.cpp:1", '"views/View.h"']),
            ("the core includes Qt", "imaging/Render.cpp", "#include <cstdint>\n#include <QImage>\n",
             ["imaging/Render.cpp:2", "<QImage>"]),
            ("a folder outside the table", "scanner/Twain.cpp", '#include "io/ImageIO.h"\n', ["scanner/"]),
            ("the thumbnail grid reaches the multi-image I/O", "views/Grid.cpp",
             '#include "io/ImageIO.h"\n#include "acquire/media/MultiImageIO.h"\n',
             ["views/Grid.cpp:2", '"acquire/media/MultiImageIO.h"']),
            ("a tool window reaches the viewer frame", "toolwindows/Crop.cpp", '#include "viewer/ViewerFrame.h"\n',
             ["toolwindows/Crop.cpp:1", '"viewer/ViewerFrame.h"']),
        ]
        for what, path, text, words in cases:
            with self.subTest(what):
                code, out = run({**CLEAN, path: text})
                self.assertEqual(code, 1, out)
                for word in words:
                    self.assertIn(word, out)


if __name__ == "__main__":
    unittest.main()
