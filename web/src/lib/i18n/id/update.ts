// Indonesian texts: self-update panel.
import type { UpdateTable } from "../en/update";

export const idUpdate: UpdateTable = {
  title: "Versi baru {version} tersedia",
  size: "Ukuran {mb} MB",
  notes: "Yang baru",
  mandatory: "Pembaruan ini wajib. Perbarui dulu sebelum lanjut bekerja.",
  update: "Perbarui",
  later: "Nanti",
  downloading: "Mengunduh pembaruan… {pct}%",
  ready: "Pembaruan terverifikasi. Membuka installer Android…",
  installing: "Ikuti petunjuk Android untuk memasang versi baru, lalu pilih Buka.",
  permission: "Izinkan pemasangan dari Qelvo Installer, lalu kembali ke sini.",
  permissionHelp:
    'Di Setelan Android, aktifkan "Izinkan dari sumber ini" untuk Qelvo Installer, lalu kembali ke aplikasi ini.',
  continueInstall: "Lanjutkan pemasangan",
  keepWorking: "Versi saat ini tetap bisa dipakai.",
  errors: {
    offline: "Pembaruan gagal diunduh. Periksa koneksi internet, lalu coba lagi.",
    verify: "File pembaruan tidak cocok dengan checksum dan sudah dihapus. Coba lagi.",
    cancelled: "Pemasangan pembaruan dibatalkan.",
    install: "Android menolak pembaruan ini. Hubungi tim Korumex.",
    unknown: "Pembaruan gagal. Coba lagi nanti.",
  },
};
