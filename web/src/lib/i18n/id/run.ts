// Indonesian texts of the install road beyond the fixed tables.
import type { enRun } from "../en/run";

export const idRun: typeof enRun = {
  releaseFailed: "Versi aplikasi terbaru tidak dapat dimuat. Periksa koneksi internet, lalu coba lagi.",
  fetchFailed: "Unduhan APK gagal. {reason}",
  noApk:
    "Pemasangan belum bisa dimulai: APK belum diunduh. Unduh dan verifikasi di sini, atau di Pilih versi aplikasi.",
  downloadFirst: "Langkah pemasangan memerlukan unduhan ini.",
  fetch: {
    http: "Server menjawab {status}.",
    network: "Server unduhan tidak terjangkau. Periksa koneksi internet, lalu coba lagi.",
    insecure: "Alamat unduhan ditolak: hanya alamat aman (https) yang diizinkan.",
    size: "Ukuran berkas yang diunduh salah. Coba lagi.",
    disk: "APK tidak dapat disimpan di komputer ini (disk penuh atau tanpa izin).",
    badRelease: "Rilis dari server tidak memiliki checksum yang valid. Hubungi tim Korumex.",
    other: "Coba lagi; bila berulang, salin log diagnostik untuk tim Korumex.",
  },
  failure: {
    apk_missing: "APK yang diunduh tidak ada lagi di komputer ini. Unduh lagi di Pilih versi aplikasi, lalu coba lagi.",
    adb_not_ready: "Alat Android (adb) belum siap. Hubungkan ulang TV, lalu coba lagi.",
    batch_failed:
      "Pemasangan tidak dapat berjalan di komputer ini. Coba lagi; bila berulang, salin log diagnostik untuk tim Korumex.",
    tv_busy: "Pemasangan atau tindakan lain masih berjalan di TV ini. Tunggu sampai selesai, lalu coba lagi.",
    no_outcome: "Installer tidak memberi hasil untuk TV ini. Coba lagi.",
  },
  stopped: "Pemasangan berhenti sebelum {n} TV selesai.",
  stoppedOne: "Pemasangan berhenti sebelum 1 TV selesai.",
  retry: "Coba lagi {n} TV",
  retryOne: "Coba lagi 1 TV",
  registering: "Mendaftarkan TV {n} dari {total} ke server…",
  tally: "Selesai: {ok} · Gagal: {failed} · Masih berjalan: {running}",
  allSteps: "Semua langkah",
  goOn: "Atau tekan Lanjut untuk lanjut tanpa TV tersebut; laporan mencatatnya sebagai gagal.",
  needsRoom: "Pilih kamar dulu untuk TV ini (Pilih kamar): {tvs}",
  needsRoomOne: "Pilih kamar dulu untuk TV ini (Pilih kamar): {tvs}",
  saved: "Laporan tersimpan: {path}",
  saveFailed: "Laporan tidak dapat disimpan: {reason}",
};
