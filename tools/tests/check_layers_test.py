#!/usr/bin/env python3
"""Tests of the layering check itself: the layer table lets through what the tree links today and
fails an edge, a library or a README table that does not match it.

usage: check_layers_test.py SOURCE_DIR
"""
import os
import sys
import tempfile
import unittest

SRC = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))
sys.path.insert(0, os.path.join(SRC, 'tools'))
import check_layers  # noqa: E402


def table():
    return check_layers.read_table(os.path.join(SRC, check_layers.TABLE))


def edge_errors(libs, edges):
    errors = []
    check_layers.check_edges(table(), set(libs), set(edges), errors)
    return errors


class TableAgainstTheGraph(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        nodes, edges = check_layers.graphviz(SRC)
        cls.libs = {n for n in nodes if n.startswith('fw_')}
        cls.edges = {(a, b) for a, b in edges if a in cls.libs and b in cls.libs}

    def test_the_tree_as_it_links_passes(self):
        self.assertEqual(edge_errors(self.libs, self.edges), [])

    def test_an_edge_the_table_forbids_fails(self):
        # The message queues may use the core only.
        errors = edge_errors(self.libs, self.edges | {('fw_mqueue', 'fw_peripheral')})
        self.assertEqual(len(errors), 1, errors)
        self.assertIn('fw_mqueue links fw_peripheral, which its layer may not use', errors[0])


class Rules(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (what, edges, libraries besides those of the edges, the error expected or None)
            ('a lower layer reaching up', [('fw_syscore', 'fw_mqueue')], [], 'fw_syscore links fw_mqueue'),
            ('a row above', [('fw_dsp', 'fw_storage')], [], None),
            ('an earlier library of its row', [('fw_nvd', 'fw_nand')], [], None),
            ('a later library of its row', [('fw_nand', 'fw_nvd')], [], 'fw_nand links fw_nvd'),
            ('a library\'s own extra', [('fw_nftl', 'fw_boot_layout')], [], None),
            ('another library\'s extra', [('fw_nand', 'fw_boot_layout')], [], 'fw_nand links fw_boot_layout'),
            ('the boot chain among itself', [('fw_boot_loader', 'fw_boot_hal')], [], None),
            ('the boot chain into the system', [('fw_boot_sd', 'fw_syscore')], [], 'fw_boot_sd links fw_syscore'),
            ('a library in no row', [], ['fw_newthing'], 'fw_newthing stands in no row'),
            ('a test program\'s library', [], ['fw_zq4sim_fault_task'], None),
        ]
        for what, edges, extra, want in cases:
            with self.subTest(what):
                libs = {l for e in edges for l in e} | set(extra)
                errors = edge_errors(libs, edges)
                if want is None:
                    self.assertEqual(errors, [])
                else:
                    self.assertEqual(len(errors), 1, errors)
                    self.assertIn(want, errors[0])


class Readme(unittest.TestCase):
    def test_the_readme_shows_the_table_and_a_changed_copy_fails(self):
        errors = []
        check_layers.check_readme(SRC, table(), errors)
        self.assertEqual(errors, [])
        text = open(os.path.join(SRC, 'README.md')).read()
        with tempfile.TemporaryDirectory(prefix='zq4-layers-test-') as tmp:
            changed = text.replace('| message queues (`fw_mqueue`) | `system/mqueue/` | the core |',
                                   '| message queues (`fw_mqueue`) | `system/mqueue/` | the core, the drivers |')
            self.assertNotEqual(changed, text)
            open(os.path.join(tmp, 'README.md'), 'w').write(changed)
            errors = []
            check_layers.check_readme(tmp, table(), errors)
            self.assertEqual(len(errors), 1, errors)
            self.assertIn('layer table differs', errors[0])


if __name__ == '__main__':
    unittest.main()
